// The network-camera makes and each make's models, in the order stored camera records count them:
// a record keeps the make and the model as indexes into these lists.
#pragma once

#include <string>
#include <vector>

struct TIpCameraMake
{
    std::string Make;
    std::vector<std::string> Models;
};

const std::vector<TIpCameraMake>& IpCameraMakes();
// The models of the make of exactly that text (case-sensitive); none for an unknown make.
const std::vector<std::string>& IpCameraModels(const std::string& make);
